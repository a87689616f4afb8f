// The two posting paths of a pointer event: global (as hardware input) and aimed at a window.
#include "osx-remote-control/input_event.h"
#include "osx-remote-control/mouse/buttons.h"
#include "osx-remote-control/mouse/global_emulation.h"
#include "osx-remote-control/mouse/targeted_emulation.h"

namespace osx_remote_control {

namespace {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

}  // namespace

void MouseEvent::emulate_global(uint64_t event_number) const {
  std::visit(Overloaded{
                 [&](const MouseMove& m) { mouse::global_mouse_move(event_number, point, m.held); },
                 [&](const MouseDown& d) {
                   mouse::global_mouse_press(event_number, point, d.button, true, d.clicks);
                 },
                 [&](const MouseUp& u) {
                   mouse::global_mouse_press(event_number, point, u.button, false, u.clicks);
                 },
                 [&](const MouseScroll& s) {
                   mouse::global_mouse_scroll(point, s.phase, s.momentum_phase, s.delta_x,
                                              s.delta_y);
                 },
             },
             kind);
}

void MouseEvent::emulate_targeted(const WindowTarget& target) const {
  namespace te = mouse::targeted_emulation;
  if (const auto* scroll = std::get_if<MouseScroll>(&kind)) {
    te::post_scroll_event(target.pid, target.wid, point, target.event_number, scroll->delta_x,
                          scroll->delta_y);
    return;
  }
  te::MouseEventInfo info;
  info.point = point;
  info.deltas_valid = target.deltas_valid;
  info.delta_x = target.delta_x;
  info.delta_y = target.delta_y;
  info.event_number = target.event_number;
  std::visit(Overloaded{
                 [&](const MouseMove& m) {
                   info.event_type = mouse::event_type_for(mouse::Action::Move, m.held);
                   info.button_number = mouse::button_number(m.held);
                   info.clicks = m.held ? 1 : 0;
                   info.pressure = m.held ? 1.0 : 0.0;
                 },
                 [&](const MouseDown& d) {
                   info.event_type = mouse::event_type_for(mouse::Action::Down, d.button);
                   info.button_number = mouse::button_number(d.button);
                   info.clicks = d.clicks;
                   info.pressure = 1.0;
                 },
                 [&](const MouseUp& u) {
                   info.event_type = mouse::event_type_for(mouse::Action::Up, u.button);
                   info.button_number = mouse::button_number(u.button);
                   info.clicks = u.clicks;
                   info.pressure = 0.0;
                 },
                 [](const MouseScroll&) {},
             },
             kind);
  te::post_mouse_event(target.pid, target.wid, info);
}

}  // namespace osx_remote_control
