#pragma once

// Who the application server is: the program its operators run, its version, and the identity
// of the service that a client names and the server confirms when a session opens. The client
// and the server both take it from here, so the two cannot drift apart.

#define ZUV_SERVICE_GUID "{5D0C7E21-9A4B-4C6F-B2D8-71E3A09F4C55}"
#define ZUV_SERVICE_NAME "DAzArova.DAzArovaDmr"

namespace serverIdentity {

inline constexpr char program[] = "dazarova-server";
inline constexpr char version[] = ZUV_VERSION;
inline constexpr char serviceGuid[] = ZUV_SERVICE_GUID;
inline constexpr char serviceName[] = ZUV_SERVICE_NAME;
// The same texts as the module keeps them, in UTF-16.
inline constexpr char16_t serviceGuidUtf16[] = u"" ZUV_SERVICE_GUID;
inline constexpr char16_t serviceNameUtf16[] = u"" ZUV_SERVICE_NAME;

} // namespace serverIdentity
