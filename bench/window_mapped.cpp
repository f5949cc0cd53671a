// Developers' tool: ends once a window of the process PID is viewable on the
// X server of $DISPLAY (what a user sees as "the window is up"), or with
// status 1 after SECONDS (default 60). Woken by the server's map events, so
// the moment is not rounded to a polling step.
//
//   window_mapped PID [SECONDS]
#include <xcb/xcb.h>

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t atom(xcb_connection_t* x, const char* name) {
  Reply<xcb_intern_atom_reply_t> reply(
      xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr),
      &std::free);
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Whether `window` or a window under it belongs to `pid` and is viewable
// (the window manager's frame holds the application's window).
bool viewableOf(xcb_connection_t* x, xcb_window_t window, xcb_atom_t pidAtom, std::uint32_t pid) {
  Reply<xcb_get_property_reply_t> property(
      xcb_get_property_reply(x, xcb_get_property(x, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr), &std::free);
  if (property && xcb_get_property_value_length(property.get()) == 4 &&
      *static_cast<std::uint32_t*>(xcb_get_property_value(property.get())) == pid) {
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, window), nullptr), &std::free);
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
  }
  Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(x, xcb_query_tree(x, window), nullptr), &std::free);
  if (!tree) return false;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
    if (viewableOf(x, children[i], pidAtom, pid)) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const auto pid = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10));
  const auto limit = std::chrono::seconds(argc > 2 ? std::atoi(argv[2]) : 60);
  xcb_connection_t* x = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(x)) return 2;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
  const xcb_atom_t pidAtom = atom(x, "_NET_WM_PID");
  // Every map below the root is told, before the first look, so none is missed.
  const std::uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(x, root, XCB_CW_EVENT_MASK, &events);
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (viewableOf(x, root, pidAtom, pid)) return 0;
    // A window is made viewable by its frame's map, which the root is told
    // of; the look again every 20 ms covers a map deeper down.
    pollfd wait{xcb_get_file_descriptor(x), POLLIN, 0};
    ::poll(&wait, 1, 20);
    while (xcb_generic_event_t* event = xcb_poll_for_event(x)) std::free(event);
    if (xcb_connection_has_error(x)) return 2;
  }
  return 1;
}
