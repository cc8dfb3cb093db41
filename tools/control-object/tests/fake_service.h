#pragma once
// Ids of the fake cash-changer service used by the control object's tests.

#include "platform/com/com.h"

namespace control_object_test {

inline constexpr platform::Guid kFakeClsid =
    platform::GuidLiteral("{9C4E2A17-5B3D-4F60-8E21-7A9D0C3B5E14}");
inline constexpr char kFakeProgId[] = "Ostrel.FakeCashChanger";

// GetPropertyNumber of this index answers the last COFreezeEvents flag (1 or 0), and of this
// one the number of calls that came on a thread other than the opener's.
inline constexpr int32_t kFreezeProbe = 9001;
inline constexpr int32_t kForeignCallProbe = 9002;
// ... and of this one the Data that the control object left after the last SODirectIO.
inline constexpr int32_t kDirectIOLeftProbe = 9003;
// DirectIO with this command changes Data and String and raises SODirectIO with them.
inline constexpr int32_t kEchoCommand = 16;

}  // namespace control_object_test
