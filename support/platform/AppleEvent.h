// Apple events: a request to another application named by its four-character signature, with
// string parameters and a time-out. On macOS they go through the Apple Event Manager; on Linux each
// event is a D-Bus method call on the session bus (see AppleEventBusName for the receiver's name).
#pragma once

#include <map>
#include <memory>
#include <string>

namespace fw {

class AppleEvent;
using AppleEventPtr = std::shared_ptr<AppleEvent>;

// Seconds Send waits for the target's answer when the event's Timeout is not set.
inline constexpr int kAppleEventDefaultTimeout = 60;

class AppleEvent {
 public:
  AppleEvent(std::string eventClass, std::string eventID, std::string targetSignature);

  const std::string& EventClass() const { return eventClass_; }
  const std::string& EventID() const { return eventID_; }
  const std::string& TargetSignature() const { return target_; }

  // String parameters by keyword; "----" is the direct parameter.
  void SetStringParam(const std::string& keyword, const std::string& value);
  const std::map<std::string, std::string>& StringParams() const { return params_; }

  // Seconds to wait for the answer; 0 or less: kAppleEventDefaultTimeout.
  int Timeout = 0;

  // Delivers the event and waits for the target's answer. False when there is no target to take it
  // (not running, no session bus) or it did not answer in time; nothing else happens then.
  bool Send();

 private:
  std::string eventClass_, eventID_, target_;
  std::map<std::string, std::string> params_;
};

AppleEventPtr NewAppleEvent(const std::string& eventClass, const std::string& eventID,
                            const std::string& targetSignature);

// Where an event for this signature goes on a host without Apple events: the well-known D-Bus name
// "tarvstub.AppleEvent." followed by the signature, each byte that is not an ASCII letter (or is a
// digit in front) written as "_" and two upper-case hex digits: "vrsk" gives tarvstub.AppleEvent.vrsk.
std::string AppleEventBusName(const std::string& targetSignature);
// The object path and interface of the receiver, and its method: HandleEvent(s eventClass,
// s eventID, a{ss} parameters) answering nothing.
inline constexpr const char* kAppleEventObjectPath = "/tarvstub/AppleEvent";
inline constexpr const char* kAppleEventInterface = "tarvstub.AppleEvent";
inline constexpr const char* kAppleEventMethod = "HandleEvent";

}  // namespace fw
