/* Tindle.so: uniform user messages for emulator hosts.
 *
 * Message boxes whose texts come from the library's string table and whose captions carry the
 * emulator's name, a last error (error id and text) kept per thread, and the texts of the library's
 * own version block. A host loads the file by path (dlopen) and looks the functions up by name.
 *
 * Handles and thread ids are 32-bit:
 * - A module handle of 0 names this library. The library's own non-zero handle is the low 32 bits
 *   of its load address (dli_fbase that dladdr reports for any of these functions); it names the
 *   library too. Any other module handle reads empty texts: no other module's strings are reachable.
 * - Window handles are stored and passed on as given; there is no toolkit behind them.
 * - A thread id of 0 is the calling thread; any other is a kernel thread id (gettid()).
 *
 * Output buffers (sizes in characters, terminating NUL included; every copy is cut to fit):
 * - TINDLELoadString writes at most TINDLE_TEXT_SIZE.
 * - The version readers write at most TINDLE_VERSION_SIZE.
 * - Messages formatted by TINDLEMsgBox and TINDLESetLastErrorID are cut to TINDLE_TEXT_SIZE, and so is
 *   the text TINDLEGetLastErrorStr hands back.
 * - An ICE name is cut to TINDLE_NAME_SIZE.
 *
 * Message formats take wsprintf conversions: %c %d %i %u %x %X %s with the flags '-', '#' and '0',
 * a width and a precision. "%ld", "%lu" and "%lx" read 32-bit arguments (int or unsigned int), as
 * the formats mean; a null string argument prints as "(null)".
 *
 * A message box prints "caption: text" as one line on standard error. Nobody reads it, so it
 * answers cautiously, by the box its style's low four bits name: IDOK (1) for MB_OK (0), which
 * only informs; IDNO (7) for MB_YESNO (4); IDABORT (3) for MB_ABORTRETRYIGNORE (2); IDCANCEL (2)
 * for MB_OKCANCEL (1), MB_YESNOCANCEL (3), MB_RETRYCANCEL (5) and MB_CANCELTRYCONTINUE (6). Style
 * numbers 7 to 15 name no box; they too are answered IDCANCEL. The other bits of the style (icon,
 * default button, modality) do not change the answer.
 *
 * Any thread may call any function. A thread's last error is removed when the thread ends (once it
 * has called the library itself) and every last error is freed when the library is unloaded.
 */
#ifndef TINDLE_H
#define TINDLE_H

#include <stdint.h>

#if defined(TINDLE_BUILD)
#define TINDLE_API __attribute__((visibility("default")))
#else
#define TINDLE_API
#endif

#define TINDLE_TEXT_SIZE 513
#define TINDLE_NAME_SIZE 81
#define TINDLE_VERSION_SIZE 81

#ifdef __cplusplus
extern "C" {
#endif

/* Formats message `messageId` of `module` with the arguments and shows it with the caption of
 * `captionKind` (2 prompt, 3 warning, 4 the ICE name alone, anything else error). Message id 0 shows
 * "Everthing is OK! No error!" as message 6 with caption kind 4 and style 0. A non-zero `record`
 * also makes the text the calling thread's last error, id `moduleId << 16 | messageId`. Returns the
 * message-box answer. */
TINDLE_API int32_t TINDLEMsgBox(uint32_t module, uint32_t owner, uint32_t moduleId, uint32_t messageId,
                                int32_t captionKind, uint32_t style, int32_t record, ...);

/* Copies string `id` of `module` into `text` (TINDLE_TEXT_SIZE) and returns `text`; an absent
 * string gives an empty text. */
TINDLE_API char* TINDLELoadString(uint32_t module, uint32_t id, char* text);

/* A non-empty name replaces the ICE name the captions carry. Clears the caller's last error. */
TINDLE_API int32_t TINDLESetIceName(const char* name);

/* Stores the default owner window of message boxes. Clears the caller's last error. */
TINDLE_API int32_t TINDLESetParentWnd(uint32_t window);

/* Makes `text` the last error of thread `threadId`, with id `moduleId << 16 | (messageId & 0xFFFF)`
 * (0 when `messageId` is 0). An empty or null text becomes "Everthing is OK! No error!". Returns 1,
 * or 0 when memory ran out (the thread's last error is then unchanged). */
TINDLE_API int32_t TINDLESetLastError(uint32_t moduleId, uint32_t messageId, const char* text,
                                      uint32_t threadId);

/* TINDLESetLastError with message `messageId` of `module` formatted with the arguments; message id
 * 0 records "Everthing is OK! No error!" as message 6. */
TINDLE_API int32_t TINDLESetLastErrorID(uint32_t module, uint32_t messageId, uint32_t moduleId,
                                        uint32_t threadId, ...);

/* The error id of the thread's last error; 0 when it has none. */
TINDLE_API uint32_t TINDLEGetLastErrorID(uint32_t threadId);

/* The text of the thread's last error, else "Everthing is OK! No error!". The result is the calling
 * thread's own copy: it stays valid and unchanged until the same thread calls this function again,
 * ends, or the library is unloaded. */
TINDLE_API const char* TINDLEGetLastErrorStr(uint32_t threadId);

/* Shows the thread's last error with the caption of `captionKind` and returns the answer; returns 1
 * and shows nothing when the error id is 0. */
TINDLE_API int32_t TINDLEShowLastError(uint32_t owner, uint32_t threadId, int32_t captionKind,
                                       uint32_t style);

/* Version readers: copy one value of the library's version block into `text`
 * (TINDLE_VERSION_SIZE), clear the caller's last error and return 1. A value the block does not
 * hold leaves `text` empty. */
TINDLE_API int32_t TINDLEGetVerStr(uint32_t window, char* text);
TINDLE_API int32_t TINDLEGetCompanyStr(uint32_t window, char* text);
TINDLE_API int32_t TINDLEGetCopyRightStr(uint32_t window, char* text);
TINDLE_API int32_t TINDLEGetProductStr(uint32_t window, char* text);
TINDLE_API int32_t TINDLEGetTradeMarkStr(uint32_t window, char* text);

/* The product version read as a hexadecimal number up to its first non-hex character ("1, 01, 016"
 * gives 1); 0 when the version text is empty. Clears the caller's last error. */
TINDLE_API uint32_t TINDLEGetVersion(uint32_t window);

#ifdef __cplusplus
}
#endif

#endif /* TINDLE_H */
