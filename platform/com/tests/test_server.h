#pragma once
// Ids of the test server's one class, shared by the server and the test.

#include "platform/com/com.h"

namespace com_test {

inline constexpr platform::Guid kTestClsid =
    platform::GuidLiteral("{6A1F3E52-0C4B-4D8E-9A71-2B5C8D3E4F60}");
// A dispatch interface of its own, answered by the object's IDispatch.
inline constexpr platform::Guid kTestIid =
    platform::GuidLiteral("{6a1f3e53-0c4b-4d8e-9a71-2b5c8d3e4f60}");
inline constexpr char kTestProgId[] = "Ostrel.ComTest";

}  // namespace com_test
