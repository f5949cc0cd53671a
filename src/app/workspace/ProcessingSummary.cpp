#include "app/workspace/ProcessingSummary.h"

#include "app/model/AppModel.h"
#include "app/model/Messages.h"

namespace velbro {

ProcessingSummary::ProcessingSummary(AppModel& model, std::function<bool()> shown, QObject* parent)
    : QObject(parent), model_(model), shown_(std::move(shown)) {
  connect(&model_, &AppModel::jobFinished, this, [this](FlowExecution::Outcome outcome) {
    // A duplicate has a message of its own.
    if (outcome == FlowExecution::Outcome::duplicate || !shown_()) return;
    ++done_;
    review_ += outcome == FlowExecution::Outcome::needsReview ? 1 : 0;
    failed_ += outcome == FlowExecution::Outcome::failed ? 1 : 0;
    // Once the model has taken the job off its processing set.
    QMetaObject::invokeMethod(this, &ProcessingSummary::settle, Qt::QueuedConnection);
  });
  connect(&model_, &AppModel::changed, this, [this](AppModel::Property p) {
    if (p == AppModel::Property::processing || p == AppModel::Property::pendingJobs ||
        p == AppModel::Property::lastMessage) {
      settle();
    }
  });
}

void ProcessingSummary::settle() {
  if (done_ == 0 || !model_.processing().empty() || model_.pendingJobs() > 0) return;
  // A message still shown (a confirmation the user asked for) keeps its
  // time: the summary follows once it has gone. An earlier summary gives way.
  if (model_.lastMessage() && model_.lastMessage() != told_) return;
  told_ = Messages::processed(done_, review_, failed_);
  done_ = review_ = failed_ = 0;
  model_.setLastMessage(told_);
}

}  // namespace velbro
