// Apple events: the event record, the receiver's name on hosts without Apple events, and the record
// of every send in the transcript.
#include "support/platform/AppleEvent.h"

#include <cstdio>

#include "support/platform/Host.h"
#include "support/platform/Transcript.h"

namespace fw {

AppleEvent::AppleEvent(std::string eventClass, std::string eventID, std::string targetSignature)
    : eventClass_(std::move(eventClass)), eventID_(std::move(eventID)), target_(std::move(targetSignature)) {}

void AppleEvent::SetStringParam(const std::string& keyword, const std::string& value) {
  params_[keyword] = value;
}

bool AppleEvent::Send() {
  int timeout = Timeout > 0 ? Timeout : kAppleEventDefaultTimeout;
  std::string failure;
  bool sent = host::SendAppleEvent(*this, timeout, failure);
  nlohmann::json fields = {{"class", eventClass_}, {"id", eventID_},     {"target", target_},
                           {"params", params_},    {"timeout", timeout}, {"sent", sent}};
  if (!sent) fields["error"] = failure;
  transcript::Emit("apple-event", std::move(fields));
  return sent;
}

AppleEventPtr NewAppleEvent(const std::string& eventClass, const std::string& eventID,
                            const std::string& targetSignature) {
  return std::make_shared<AppleEvent>(eventClass, eventID, targetSignature);
}

std::string AppleEventBusName(const std::string& targetSignature) {
  // A bus name element holds letters, digits, "_" and "-" and does not start with a digit; the
  // escape keeps every signature distinct and valid, the empty one included.
  std::string element;
  for (unsigned char c : targetSignature) {
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    bool digit = c >= '0' && c <= '9';
    if (letter || (digit && !element.empty())) {
      element += char(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "_%02X", unsigned(c));
      element += hex;
    }
  }
  if (element.empty()) element = "_";
  return "tarvstub.AppleEvent." + element;
}

}  // namespace fw
