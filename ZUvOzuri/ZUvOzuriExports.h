#ifndef ZUVOZURI_EXPORTS_H
#define ZUVOZURI_EXPORTS_H

/* The module's entry points, the only way in for a task host. Plain C so that any host can call
 * them; a host resolves them by name (dlsym) and may include this header only for the types.
 *
 * Texts: the plain family takes BSTRs (UTF-16 with a 32-bit byte length in front, made by the
 * platform's allocator); the W family takes zero-terminated UTF-16 texts; CambiarTamanoW takes two
 * counted strings of the suite runtime. A null pointer is the empty text everywhere.
 *
 * Errors never cross into the host as exceptions: a load that fails returns 0 (no window) and a
 * resize that fails does nothing; both hand the message to the host's moduleError service (below),
 * which writes it to stderr unless the host gave one.
 *
 * The C++ side, for a host that links libsuite (not part of this C contract, which stands without
 * it): the host installs one HostServices object (suite/context/HostServices.h) with
 * HostServices::install, which returns the services installed before, so a host may give one for
 * a while (a load) and put the others back. Its services are all that a module asks of its host
 * beside these exports; one left empty keeps its default:
 *   moduleError   the message of a failed export        default: "entryPoint: message" on stderr
 *   openProgram   another program of the suite, as a    default: none; the user is told that the
 *                 form's information links ask                   program is not available
 *   showMessage   the module's message boxes            default: modal message boxes
 *   showReport    the preview of a prepared report      default: the preview window
 *   designReport  the report designer                   default: the designer window
 * A plain C host gets every default. */

#include <stdint.h> // NOLINT(modernize-deprecated-headers): C callers include this header

#ifdef __cplusplus
typedef char16_t zuv_char16;
#define ZUV_EXTERN_C extern "C"
#else
typedef uint_least16_t zuv_char16;
#define ZUV_EXTERN_C
#endif

#define ZUV_EXPORT ZUV_EXTERN_C __attribute__((visibility("default")))

/* The host's window handle: a window id, as wide as a pointer. */
typedef uintptr_t zuv_handle;
typedef zuv_char16 *zuv_bstr;

/* Arguments 2 to 9: protocol, alias, server, user, password, company, parameter string,
 * "version;date". Returns the form's window id cut to 32 bits, 0 when the load failed. */
ZUV_EXPORT uint32_t QOpLoadDll(zuv_handle host, zuv_bstr protocol, zuv_bstr alias, zuv_bstr server,
                               zuv_bstr user, zuv_bstr password, zuv_bstr company, zuv_bstr params,
                               zuv_bstr versionDate);
ZUV_EXPORT uint32_t QOpLoadDllW(zuv_handle host, const zuv_char16 *protocol,
                                const zuv_char16 *alias, const zuv_char16 *server,
                                const zuv_char16 *user, const zuv_char16 *password,
                                const zuv_char16 *company, const zuv_char16 *params,
                                const zuv_char16 *versionDate);
ZUV_EXPORT void QOpUnLoadDll(void);

/* The caller's variable receives a fresh BSTR (the caller owns and frees it); what it held is
 * freed. */
ZUV_EXPORT void getServerGuidNet(zuv_bstr *value);
ZUV_EXPORT void getServerNameNet(zuv_bstr *value);
ZUV_EXPORT void getServerPublicT(zuv_bstr *value);

/* The address of constant text in the module, stored through value (when not null) and returned. */
ZUV_EXPORT const zuv_char16 *getServerGuidNetW(const zuv_char16 **value);
ZUV_EXPORT const zuv_char16 *getServerNameNetW(const zuv_char16 **value);
ZUV_EXPORT const zuv_char16 *getServerPublicTW(const zuv_char16 **value);

ZUV_EXPORT void CambiarAltura(int32_t height);
ZUV_EXPORT void CambiarTamano(int32_t a, int32_t b);
ZUV_EXPORT void CambiarTamanoW(const zuv_char16 *a, const zuv_char16 *b);

#endif
