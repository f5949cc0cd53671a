#include "app/shell/AppEvents.h"

namespace velbro {

AppEvents& AppEvents::instance() {
  static AppEvents* events = new AppEvents();  // never destroyed: receivers may outlive main()
  return *events;
}

}  // namespace velbro
