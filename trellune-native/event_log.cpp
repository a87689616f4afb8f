#include "event_log.h"

#include <fmt/format.h>

#include "system_log.h"

namespace trellune_native {

std::string describeCGEvent(const platform::Event& event) {
  using F = platform::EventField;
  auto field = [&](F f) { return static_cast<long long>(event.integer_field(f)); };
  auto name = platform::event_type_name(event.type);
  std::string type =
      name.empty() ? fmt::format("{} (unknown)", static_cast<int>(event.type)) : std::string(name);
  return fmt::format(
      "type={} location={:f},{:f} eventNumber={} clickState={} pressure={:f} buttonNumber={} "
      "delta={},{} subtype={} targetPSN={} targetPID={} sourcePID={} sourceUserData={} "
      "windowUnderMousePointer={} windowUnderMousePointerThatCanHandleThisEvent={}",
      type, event.location.x, event.location.y, field(F::kCGMouseEventNumber),
      field(F::kCGMouseEventClickState), event.double_field(F::kCGMouseEventPressure),
      field(F::kCGMouseEventButtonNumber), field(F::kCGMouseEventDeltaX),
      field(F::kCGMouseEventDeltaY), field(F::kCGMouseEventSubtype),
      field(F::kCGEventTargetProcessSerialNumber), field(F::kCGEventTargetUnixProcessID),
      field(F::kCGEventSourceUnixProcessID), field(F::kCGEventSourceUserData),
      field(F::kCGMouseEventWindowUnderMousePointer),
      field(F::kCGMouseEventWindowUnderMousePointerThatCanHandleThisEvent));
}

void logCGEvent(const std::string& prefix, const platform::Event& event) {
  system_log("{}{}", prefix, describeCGEvent(event));
}

}  // namespace trellune_native
