// What a flow does with its documents besides extracting them: filing a
// document whose fields are all trusted under the name the flow's naming
// pattern gives (inside the flow's folder only), and rewriting the flow's
// delivery file from all of its documents that were read without a
// processing error.
//
// These are the automation engine's filing and delivery operations; the
// engine runs them on its own thread, one at a time, so two deliveries of a
// flow never overlap. They hold no state: the store is passed in.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ExportEngine/CSVWriter.h"
#include "Persistence/Records.h"

namespace velbro {

class VelbroStore;

namespace FlowFiling {

// The copy that came first: added earlier, or at the same time with a
// smaller id (the order in which the store lists later copies).
bool isEarlierCopy(const StoredDocument& other, const StoredDocument& document);

// Moves the document to its pattern's name and gives the new path, or none
// when it is not to be filed (not a flow's document, no pattern, a field
// still open, a later copy, no trusted name, already there (under the
// target's name or the numbered form " N" of it that a taken name gave), or
// a target that would leave the flow's folder). Throws store errors, the error of making
// folders, LeadsOutside for a folder on the way that is a symbolic link
// leading out of the flow's folder, and the move's error; the store and the
// disk agree after each of them.
std::optional<std::string> fileDocument(VelbroStore& store, const std::string& documentID);

// Settles the filing moves that a kill interrupted: a document whose file
// reached its destination is recorded there, any other keeps its path, and
// a copy across file systems left half made beside the destination goes.
// Run at start, before watched folders are scanned.
void recoverMoves(VelbroStore& store);

class LeadsOutside : public std::runtime_error {
 public:
  explicit LeadsOutside(const std::string& folder)
      : std::runtime_error("the folder \u201C" + folder + "\u201D leads outside the flow\u2019s folder") {}
};

// The points between filing's steps where tests stop a filing as a kill
// would. Process-wide; an empty function (the default) does nothing.
enum class Step { moveFile, recordMove };
void setStepHook(std::function<void(Step)> hook);

// Files every document of the flow, newest first; gives how many moved.
// Stops at the first error, which it throws.
int fileFlow(VelbroStore& store, const Flow& flow);

// Rewrites the flow's delivery file, when it has one, and logs the export.
// Throws DeliveryFileShared instead when another flow delivers to the same
// file: each rewrite would drop the other flow's rows; and DeliveryThroughLink
// when the delivery file is a symbolic link.
void exportFlow(VelbroStore& store, const Flow& flow, const CSVFormat& csv);

// The first of `flows` other than `flow` whose delivery file is the same
// file as `flow`'s, compared as canonical paths (the file need not exist).
std::optional<Flow> otherFlowDelivering(const std::vector<Flow>& flows, const Flow& flow);

class DeliveryFileShared : public std::runtime_error {
 public:
  explicit DeliveryFileShared(const std::string& otherFlow)
      : std::runtime_error("the flow \u201C" + otherFlow + "\u201D delivers to the same file") {}
};

// The delivery file is a symbolic link. Replacing it would leave its target
// unwritten from then on, and writing through it would let whoever can put
// a link in the delivery folder have any file of the user's overwritten; so
// it is refused, and the job's log row says why.
class DeliveryThroughLink : public std::runtime_error {
 public:
  explicit DeliveryThroughLink(const std::string& path)
      : std::runtime_error("the delivery file \u201C" + path +
                           "\u201D is a symbolic link; choose the file it leads to as the flow\u2019s delivery file") {}
};

}  // namespace FlowFiling
}  // namespace velbro
