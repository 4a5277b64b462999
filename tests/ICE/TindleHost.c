/* An outside host of Tindle.so: loads the library by path, looks every function up by name and
 * drives it as an emulator host would. Usage: tindle_host <path of Tindle.so>
 * Message boxes are read back from standard error, which the host redirects around each call. */
#define _GNU_SOURCE
#include "Tindle.h"

#include <dlfcn.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDNO = 7 };
enum {
    MB_OK = 0,
    MB_OKCANCEL = 1,
    MB_ABORTRETRYIGNORE = 2,
    MB_YESNOCANCEL = 3,
    MB_YESNO = 4,
    MB_RETRYCANCEL = 5,
    MB_CANCELTRYCONTINUE = 6,
    MB_ICONWARNING = 0x30
};

static const char* const kNoError = "Everthing is OK! No error!";

/* ---- checks ---------------------------------------------------------------------------------- */

static int g_failures;
static const char* g_group = "";

static void fail(int line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    fprintf(stdout, "FAILED [%s] line %d: ", g_group, line);
    vfprintf(stdout, format, args);
    fputc('\n', stdout);
    va_end(args);
    ++g_failures;
}

#define CHECK(cond)                                                                                          \
    do {                                                                                                     \
        if (!(cond))                                                                                         \
            fail(__LINE__, "%s", #cond);                                                                     \
    } while (0)
#define CHECK_INT(actual, expected)                                                                          \
    do {                                                                                                     \
        long long a_ = (long long)(actual), e_ = (long long)(expected);                                      \
        if (a_ != e_)                                                                                        \
            fail(__LINE__, "%s is %lld (0x%llx), expected %lld (0x%llx)", #actual, a_, a_, e_, e_);          \
    } while (0)
#define CHECK_STR(actual, expected)                                                                          \
    do {                                                                                                     \
        const char* a_ = (actual);                                                                           \
        const char* e_ = (expected);                                                                         \
        if (a_ == NULL || strcmp(a_, e_) != 0)                                                               \
            fail(__LINE__, "%s is \"%s\", expected \"%s\"", #actual, a_ ? a_ : "(null)", e_);                \
    } while (0)

/* ---- the library ----------------------------------------------------------------------------- */

static const char* g_path;
static void* g_library;
static __typeof__(TINDLEMsgBox)* pMsgBox;
static __typeof__(TINDLELoadString)* pLoadString;
static __typeof__(TINDLESetIceName)* pSetIceName;
static __typeof__(TINDLESetParentWnd)* pSetParentWnd;
static __typeof__(TINDLESetLastError)* pSetLastError;
static __typeof__(TINDLESetLastErrorID)* pSetLastErrorID;
static __typeof__(TINDLEGetLastErrorID)* pGetLastErrorID;
static __typeof__(TINDLEGetLastErrorStr)* pGetLastErrorStr;
static __typeof__(TINDLEShowLastError)* pShowLastError;
static __typeof__(TINDLEGetVerStr)* pGetVerStr;
static __typeof__(TINDLEGetVersion)* pGetVersion;
static __typeof__(TINDLEGetCompanyStr)* pGetCompanyStr;
static __typeof__(TINDLEGetCopyRightStr)* pGetCopyRightStr;
static __typeof__(TINDLEGetProductStr)* pGetProductStr;
static __typeof__(TINDLEGetTradeMarkStr)* pGetTradeMarkStr;

static void* lookup(const char* name) {
    void* symbol = dlsym(g_library, name);
    if (symbol == NULL) {
        fprintf(stdout, "FAILED: %s is not exported by %s\n", name, g_path);
        exit(1);
    }
    return symbol;
}

static void load_library(void) {
    g_library = dlopen(g_path, RTLD_NOW | RTLD_LOCAL);
    if (g_library == NULL) {
        fprintf(stdout, "FAILED: cannot load %s: %s\n", g_path, dlerror());
        exit(1);
    }
    pMsgBox = lookup("TINDLEMsgBox");
    pLoadString = lookup("TINDLELoadString");
    pSetIceName = lookup("TINDLESetIceName");
    pSetParentWnd = lookup("TINDLESetParentWnd");
    pSetLastError = lookup("TINDLESetLastError");
    pSetLastErrorID = lookup("TINDLESetLastErrorID");
    pGetLastErrorID = lookup("TINDLEGetLastErrorID");
    pGetLastErrorStr = lookup("TINDLEGetLastErrorStr");
    pShowLastError = lookup("TINDLEShowLastError");
    pGetVerStr = lookup("TINDLEGetVerStr");
    pGetVersion = lookup("TINDLEGetVersion");
    pGetCompanyStr = lookup("TINDLEGetCompanyStr");
    pGetCopyRightStr = lookup("TINDLEGetCopyRightStr");
    pGetProductStr = lookup("TINDLEGetProductStr");
    pGetTradeMarkStr = lookup("TINDLEGetTradeMarkStr");
}

/* The library's own module handle: the low 32 bits of its load address. */
static uint32_t library_handle(void) {
    Dl_info info;
    if (dladdr((void*)pMsgBox, &info) == 0) {
        return 0;
    }
    return (uint32_t)(uintptr_t)info.dli_fbase;
}

static uint32_t this_thread(void) {
    return (uint32_t)gettid();
}

/* ---- message boxes read back from standard error ----------------------------------------------- */

static FILE* g_capture;
static int g_savedStderr = -1;
static char g_captured[8192];

static void capture_begin(void) {
    fflush(stderr);
    g_capture = tmpfile();
    g_savedStderr = dup(2);
    if (g_capture == NULL || g_savedStderr < 0 || dup2(fileno(g_capture), 2) < 0) {
        fprintf(stdout, "FAILED: cannot redirect standard error\n");
        exit(1);
    }
}

static const char* capture_end(void) {
    fflush(stderr);
    dup2(g_savedStderr, 2);
    close(g_savedStderr);
    rewind(g_capture);
    size_t length = fread(g_captured, 1, sizeof g_captured - 1, g_capture);
    g_captured[length] = '\0';
    fclose(g_capture);
    return g_captured;
}

/* Runs one call, checks its answer and the one "caption: text" line it printed. */
#define CHECK_BOX(call, expected_answer, expected_line)                                                      \
    do {                                                                                                     \
        capture_begin();                                                                                     \
        int32_t answer_ = (call);                                                                            \
        const char* line_ = capture_end();                                                                   \
        CHECK_INT(answer_, expected_answer);                                                                 \
        CHECK_STR(line_, expected_line);                                                                     \
    } while (0)

/* ---- tests ----------------------------------------------------------------------------------- */

/* Runs first: no ICE name has been set yet. */
static void captions_before_any_ice_name(void) {
    g_group = "captions before any ICE name";
    CHECK_BOX(pMsgBox(0, 0, 5, 265, 1, MB_OK, 0), IDOK, "Error Message(Universal ICE): Open ICE first!\n");
    CHECK_BOX(pMsgBox(0, 0, 5, 265, 4, MB_OK, 0), IDOK, "Universal ICE: Open ICE first!\n");
}

static void load_string(void) {
    g_group = "load string";
    static const struct {
        uint32_t id;
        const char* text;
    } cases[] = {
        {1, "Error Message(%s)"},
        {4, "Universal ICE"},
        {6, "Everthing is OK! No error!"},
        {9, "ICE always history!!\nNo extra manipulations are needed!!"},
        {14, "Get copy right"},
        {256, "Open LPT%1d fail!"},
        {268, "Can not connect to hardware!\nPlease check the communication port selecting, device and "
              "connector."},
        {306, "Unsupported communication channel : %s!"},
        {0, ""},
        {15, ""},
        {255, ""},
        {307, ""},
    };
    /* Exactly the documented size, so a longer copy is caught. */
    char* text = malloc(TINDLE_TEXT_SIZE);
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        strcpy(text, "stale");
        CHECK(pLoadString(0, cases[i].id, text) == text);
        CHECK_STR(text, cases[i].text);
    }

    /* The library's own non-zero handle reads its table; any other module reads nothing. */
    const uint32_t own = library_handle();
    CHECK(own != 0);
    CHECK_STR(pLoadString(own, 4, text), "Universal ICE");
    CHECK_STR(pLoadString(own + 0x1000, 4, text), "");
    CHECK_STR(pLoadString(1, 4, text), "");
    CHECK(pLoadString(0, 4, NULL) == NULL);
    free(text);
}

static void message_formats(void) {
    g_group = "message formats";
    CHECK_BOX(pMsgBox(0, 0, 5, 256, 1, MB_OK, 0, 2), IDOK, "Error Message(Universal ICE): Open LPT2 fail!\n");
    CHECK_BOX(pMsgBox(0, 0, 5, 269, 1, MB_OK, 0, "main.obj"), IDOK,
              "Error Message(Universal ICE): Open object file : main.obj fail!!\n");
    CHECK_BOX(
        pMsgBox(0, 0, 5, 285, 1, MB_OK, 0, "a.obj", "b.map"), IDOK,
        "Error Message(Universal ICE): Can not find a.obj for disassemble or incorrect format in b.map!!\n");
    CHECK_BOX(pMsgBox(0, 0, 5, 292, 1, MB_OK, 0, 0x12, 0, 0xFFFF), IDOK,
              "Error Message(Universal ICE): The address 0012 is out of range!!\n"
              "The legal range is 0000 ~ ffff.\n");
    CHECK_BOX(
        pMsgBox(0, 0, 5, 294, 1, MB_OK, 0, -7, -5, 5), IDOK,
        "Error Message(Universal ICE): The value -7 is out of legal range. The legal value is -5 ~ 5!!\n");
    CHECK_BOX(pMsgBox(0, 0, 5, 269, 1, MB_OK, 0, (const char*)NULL), IDOK,
              "Error Message(Universal ICE): Open object file : (null) fail!!\n");

    /* "%ld" and "%lu" take the 32-bit values a host passes, not 64-bit longs. */
    CHECK_BOX(pMsgBox(0, 0, 5, 288, 1, MB_OK, 0, -5), IDOK,
              "Error Message(Universal ICE): Exceed the maximum location break times : -5\n");
    CHECK_BOX(pMsgBox(0, 0, 5, 264, 1, MB_OK, 0, 4000000000u), IDOK,
              "Error Message(Universal ICE): Does not support such function!\nFunction ID : 4000000000\n");

    /* A message of another module is empty; so is a missing message. */
    CHECK_BOX(pMsgBox(library_handle() + 0x1000, 0, 5, 265, 1, MB_OK, 0), IDOK,
              "Error Message(Universal ICE): \n");
    CHECK_BOX(pMsgBox(0, 0, 5, 999, 1, MB_OK, 0), IDOK, "Error Message(Universal ICE): \n");

    /* A formatted message is cut to the documented size, never beyond. */
    char* argument = malloc(2000);
    memset(argument, 'x', 1999);
    argument[1999] = '\0';
    capture_begin();
    pMsgBox(0, 0, 5, 269, 1, MB_OK, 1, argument);
    const char* line = capture_end();
    CHECK_INT(strlen(line), strlen("Error Message(Universal ICE): ") + (TINDLE_TEXT_SIZE - 1) + 1);
    const char* recorded = pGetLastErrorStr(0);
    CHECK_INT(strlen(recorded), TINDLE_TEXT_SIZE - 1);
    CHECK(strncmp(recorded, "Open object file : xxx", 22) == 0);
    free(argument);
}

static void answers_and_captions(void) {
    g_group = "answers and captions";
    static const struct {
        uint32_t style;
        int32_t answer;
    } answers[] = {
        /* Nobody reads the box: a notice is acknowledged, a question gets the answer that
         * changes nothing. */
        {MB_OK, IDOK},
        {MB_OKCANCEL, IDCANCEL},
        {MB_ABORTRETRYIGNORE, IDABORT},
        {MB_YESNOCANCEL, IDCANCEL},
        {MB_YESNO, IDNO},
        {MB_RETRYCANCEL, IDCANCEL},
        {MB_CANCELTRYCONTINUE, IDCANCEL},
        {MB_YESNO | MB_ICONWARNING, IDNO},
        /* Styles that name no box may be any question: declined too. */
        {7, IDCANCEL},
        {11, IDCANCEL},
        {15 | MB_ICONWARNING, IDCANCEL},
    };
    for (size_t i = 0; i < sizeof answers / sizeof answers[0]; ++i) {
        CHECK_BOX(pMsgBox(0, 0, 5, 287, 3, answers[i].style, 0), answers[i].answer,
                  "Warning Message(Universal ICE): No such break point!!\n");
    }
    /* The question of a host about to overwrite a file is printed with its file and declined. */
    CHECK_BOX(pMsgBox(0, 0, 5, 282, 3, MB_YESNO, 0, "main.dis"), IDNO,
              "Warning Message(Universal ICE): For creating disassembled file. It will overwrite main.dis !!\n"
              "Do you want to do that??\n");

    CHECK_INT(pSetIceName("S8051 ICE"), 1);
    static const struct {
        int32_t kind;
        const char* line;
    } captions[] = {
        {1, "Error Message(S8051 ICE): Open ICE first!\n"},
        {2, "Prompt Information(S8051 ICE): Open ICE first!\n"},
        {3, "Warning Message(S8051 ICE): Open ICE first!\n"},
        {4, "Universal ICE: Open ICE first!\n"},
        {0, "Error Message(S8051 ICE): Open ICE first!\n"},
        {9, "Error Message(S8051 ICE): Open ICE first!\n"},
        {-2, "Error Message(S8051 ICE): Open ICE first!\n"},
    };
    for (size_t i = 0; i < sizeof captions / sizeof captions[0]; ++i) {
        CHECK_BOX(pMsgBox(0, 0, 5, 265, captions[i].kind, MB_OK, 0), IDOK, captions[i].line);
    }

    /* An empty name keeps the current one; a long one is cut to 80 characters. */
    CHECK_INT(pSetIceName(""), 1);
    CHECK_INT(pSetIceName(NULL), 1);
    CHECK_BOX(pMsgBox(0, 0, 5, 265, 2, MB_OK, 0), IDOK, "Prompt Information(S8051 ICE): Open ICE first!\n");
    char name[101];
    for (int i = 0; i < 100; ++i) {
        name[i] = (char)('a' + i % 26);
    }
    name[100] = '\0';
    CHECK_INT(pSetIceName(name), 1);
    char expected[256];
    snprintf(expected, sizeof expected, "Error Message(%.80s): Open ICE first!\n", name);
    CHECK_BOX(pMsgBox(0, 0, 5, 265, 1, MB_OK, 0), IDOK, expected);

    /* Message id 0: the no-error text as message 6 with caption kind 4 and style 0, whatever the
     * caller asked for. */
    pSetLastError(0, 0, "cleared", 0);
    CHECK_BOX(pMsgBox(0, 0, 5, 0, 2, MB_YESNO, 1), IDOK, "Universal ICE: Everthing is OK! No error!\n");
    CHECK_INT(pGetLastErrorID(0), 0x50006);
    CHECK_STR(pGetLastErrorStr(0), kNoError);

    /* The record flag makes the shown text the caller's last error; without it nothing changes. */
    CHECK_INT(pSetIceName("S8051 ICE"), 1);
    CHECK_BOX(pMsgBox(0, 0x1234, 0x4D47, 269, 1, MB_OK, 1, "boot.obj"), IDOK,
              "Error Message(S8051 ICE): Open object file : boot.obj fail!!\n");
    CHECK_INT(pGetLastErrorID(0), 0x4D47010D);
    CHECK_STR(pGetLastErrorStr(0), "Open object file : boot.obj fail!!");
    CHECK_BOX(pMsgBox(0, 0, 7, 265, 1, MB_OK, 0), IDOK, "Error Message(S8051 ICE): Open ICE first!\n");
    CHECK_INT(pGetLastErrorID(0), 0x4D47010D);

    CHECK_INT(pSetParentWnd(0x2222), 1);
    CHECK_BOX(pMsgBox(0, 0, 5, 265, 1, MB_OK, 0), IDOK, "Error Message(S8051 ICE): Open ICE first!\n");
}

static void last_error(void) {
    g_group = "last error";
    const uint32_t self = this_thread();

    /* Message id 0 records error id 0, whatever the text; showing it shows nothing. */
    CHECK_INT(pSetLastError(5, 0, "port busy", 0), 1);
    CHECK_INT(pGetLastErrorID(0), 0);
    CHECK_STR(pGetLastErrorStr(0), "port busy");
    CHECK_BOX(pShowLastError(0, 0, 1, MB_YESNO), 1, "");

    /* An empty or missing text becomes the no-error text. */
    CHECK_INT(pSetLastError(5, 7, "", 0), 1);
    CHECK_INT(pGetLastErrorID(0), 0x50007);
    CHECK_STR(pGetLastErrorStr(0), kNoError);
    CHECK_INT(pSetLastError(5, 8, NULL, 0), 1);
    CHECK_INT(pGetLastErrorID(self), 0x50008);
    CHECK_STR(pGetLastErrorStr(self), kNoError);

    /* Only the low 16 bits of the message id count. */
    CHECK_INT(pSetLastError(0x4D47, 0x12345, "wide", 0), 1);
    CHECK_INT(pGetLastErrorID(0), 0x4D472345);

    /* A second error replaces the first; showing it uses the caption and answers as the box does,
     * cautiously. */
    CHECK_INT(pSetLastError(3, 290, "Set break point fail!!", 0), 1);
    CHECK_INT(pGetLastErrorID(0), 0x30122);
    CHECK_STR(pGetLastErrorStr(0), "Set break point fail!!");
    CHECK_BOX(pShowLastError(0x10, 0, 3, MB_YESNO), IDNO,
              "Warning Message(S8051 ICE): Set break point fail!!\n");
    CHECK_BOX(pShowLastError(0x10, self, 4, MB_OK), IDOK, "Universal ICE: Set break point fail!!\n");

    /* TINDLESetLastErrorID formats the message; message id 0 is the no-error text as message 6. */
    CHECK_INT(pSetLastErrorID(0, 299, 9, 0, "flash.bin"), 1);
    CHECK_INT(pGetLastErrorID(0), 0x9012B);
    CHECK_STR(pGetLastErrorStr(0), "Open file : flash.bin fail!!");
    CHECK_INT(pSetLastErrorID(0, 302, 9, self, 3), 1);
    CHECK_STR(pGetLastErrorStr(0), "Close COM3 fail!");
    CHECK_INT(pSetLastErrorID(0, 0, 9, 0), 1);
    CHECK_INT(pGetLastErrorID(0), 0x90006);
    CHECK_STR(pGetLastErrorStr(0), kNoError);
    CHECK_INT(pSetLastErrorID(library_handle() + 0x1000, 299, 9, 0, "x"), 1);
    CHECK_INT(pGetLastErrorID(0), 0x9012B);
    CHECK_STR(pGetLastErrorStr(0), kNoError);

    /* Setters clear the caller's error to id 0 and the no-error text. */
    CHECK_INT(pSetLastError(3, 290, "pending", 0), 1);
    CHECK_INT(pSetParentWnd(0), 1);
    CHECK_INT(pGetLastErrorID(0), 0);
    CHECK_STR(pGetLastErrorStr(0), kNoError);
    CHECK_INT(pSetLastError(3, 290, "pending", 0), 1);
    CHECK_INT(pSetIceName("S8051 ICE"), 1);
    CHECK_INT(pGetLastErrorID(0), 0);

    /* An error can be left for another thread id, and read back by it. */
    CHECK_INT(pSetLastError(2, 3, "for someone else", 0x7FFFFFF0u), 1);
    CHECK_INT(pGetLastErrorID(0x7FFFFFF0u), 0x20003);
    CHECK_STR(pGetLastErrorStr(0x7FFFFFF0u), "for someone else");
    CHECK_INT(pGetLastErrorID(0), 0);

    /* The text handed back is the caller's copy: replacing the error, here or from another call, does
     * not free or change it; it holds until the next TINDLEGetLastErrorStr of the same thread. */
    CHECK_INT(pSetLastError(1, 1, "first", 0), 1);
    const char* first = pGetLastErrorStr(0);
    CHECK_INT(pSetLastError(1, 2, "second", 0), 1);
    CHECK_INT(pSetLastError(1, 3, "third", self), 1);
    CHECK_STR(first, "first");
    CHECK_STR(pGetLastErrorStr(0), "third");

    /* A long text is kept whole but handed back cut to the documented size. */
    char* longText = malloc(2000);
    memset(longText, 'e', 1999);
    longText[1999] = '\0';
    CHECK_INT(pSetLastError(1, 4, longText, 0), 1);
    CHECK_INT(strlen(pGetLastErrorStr(0)), TINDLE_TEXT_SIZE - 1);
    free(longText);
}

static void version_texts(void) {
    g_group = "version texts";
    /* Exactly the documented size, so a longer copy is caught. */
    char* text = malloc(TINDLE_VERSION_SIZE);
    CHECK_INT(pSetLastError(3, 290, "pending", 0), 1);
    strcpy(text, "stale");
    CHECK_INT(pGetVerStr(0, text), 1);
    CHECK_STR(text, "1, 01, 016");
    CHECK_INT(pGetLastErrorID(0), 0);
    CHECK_INT(pGetVersion(0), 1);

    /* Values the block does not hold: 1 and an empty text. */
    __typeof__(TINDLEGetCompanyStr)* absent[] = {pGetCompanyStr, pGetCopyRightStr, pGetProductStr,
                                                 pGetTradeMarkStr};
    for (size_t i = 0; i < sizeof absent / sizeof absent[0]; ++i) {
        CHECK_INT(pSetLastError(3, 290, "pending", 0), 1);
        strcpy(text, "stale");
        CHECK_INT(absent[i](0x10, text), 1);
        CHECK_STR(text, "");
        CHECK_INT(pGetLastErrorID(0), 0);
        CHECK_INT(absent[i](0, NULL), 1);
    }
    CHECK_INT(pGetVerStr(0, NULL), 1);
    free(text);
}

/* ---- threads --------------------------------------------------------------------------------- */

enum { kWorkers = 2, kRounds = 2000, kShortLived = 50 };

struct Worker {
    int index;
    uint32_t threadId;
    pthread_barrier_t* barrier;
    int failures;
};

static void* worker_main(void* argument) {
    struct Worker* worker = argument;
    const uint32_t module = 0x10 + (uint32_t)worker->index;
    char text[32];
    worker->threadId = this_thread();
    /* Each thread keeps its own error while the other sets its own. */
    for (uint32_t round = 1; round <= kRounds; ++round) {
        snprintf(text, sizeof text, "worker %d round %u", worker->index, round);
        if (pSetLastError(module, round, text, 0) != 1 || pGetLastErrorID(0) != (module << 16 | round) ||
            strcmp(pGetLastErrorStr(0), text) != 0) {
            ++worker->failures;
        }
    }
    snprintf(text, sizeof text, "worker %d", worker->index);
    pSetLastError(module, 1, text, 0);
    /* Both have set their last error; the main thread reads them while they are alive. */
    pthread_barrier_wait(worker->barrier);
    pthread_barrier_wait(worker->barrier);
    return NULL;
}

static void* short_lived_main(void* argument) {
    (void)argument;
    pSetLastError(0x20, 0x21, "short-lived", 0);
    return NULL;
}

static void two_threads(void) {
    g_group = "two threads";
    CHECK_INT(pSetLastError(1, 1, "main thread", 0), 1);
    const char* mainText = pGetLastErrorStr(0);

    pthread_barrier_t barrier;
    pthread_barrier_init(&barrier, NULL, kWorkers + 1);
    struct Worker workers[kWorkers];
    pthread_t threads[kWorkers];
    for (int i = 0; i < kWorkers; ++i) {
        workers[i] = (struct Worker){.index = i, .barrier = &barrier};
        pthread_create(&threads[i], NULL, worker_main, &workers[i]);
    }
    /* Threads come and go while the workers run: their records are added and removed meanwhile. */
    for (int i = 0; i < kShortLived; ++i) {
        pthread_t thread;
        pthread_create(&thread, NULL, short_lived_main, NULL);
        pthread_join(thread, NULL);
    }
    pthread_barrier_wait(&barrier);
    /* The text the main thread was handed is untouched by the workers' own reads and writes. */
    CHECK_STR(mainText, "main thread");
    char expected[32];
    for (int i = 0; i < kWorkers; ++i) {
        CHECK_INT(workers[i].failures, 0);
        CHECK_INT(pGetLastErrorID(workers[i].threadId), (0x10u + (uint32_t)i) << 16 | 1);
        snprintf(expected, sizeof expected, "worker %d", i);
        CHECK_STR(pGetLastErrorStr(workers[i].threadId), expected);
    }
    pthread_barrier_wait(&barrier);
    for (int i = 0; i < kWorkers; ++i) {
        pthread_join(threads[i], NULL);
    }
    pthread_barrier_destroy(&barrier);

    /* A thread's record goes when the thread ends. */
    for (int i = 0; i < kWorkers; ++i) {
        CHECK_INT(pGetLastErrorID(workers[i].threadId), 0);
        CHECK_STR(pGetLastErrorStr(workers[i].threadId), kNoError);
    }
    CHECK_INT(pGetLastErrorID(0), 0x10001);
}

/* ---- unload ---------------------------------------------------------------------------------- */

static pthread_barrier_t g_unloadBarrier;

static void* holder_main(void* argument) {
    (void)argument;
    pSetLastError(0x30, 0x31, "held across the unload", 0);
    pthread_barrier_wait(&g_unloadBarrier);
    /* The library is gone now; ending this thread must run none of its code. */
    pthread_barrier_wait(&g_unloadBarrier);
    return NULL;
}

static void unload_and_reload(void) {
    g_group = "unload and reload";
    pthread_barrier_init(&g_unloadBarrier, NULL, 2);
    pthread_t holder;
    pthread_create(&holder, NULL, holder_main, NULL);
    pthread_barrier_wait(&g_unloadBarrier);

    CHECK_INT(dlclose(g_library), 0);
    g_library = NULL;
    CHECK(dlopen(g_path, RTLD_NOW | RTLD_NOLOAD) == NULL);

    pthread_barrier_wait(&g_unloadBarrier);
    pthread_join(holder, NULL);
    pthread_barrier_destroy(&g_unloadBarrier);

    /* Loaded again, the library starts clean: no last errors, no ICE name. */
    load_library();
    CHECK_INT(pGetLastErrorID(0), 0);
    CHECK_STR(pGetLastErrorStr(0), kNoError);
    CHECK_BOX(pMsgBox(0, 0, 5, 265, 1, MB_OK, 0), IDOK, "Error Message(Universal ICE): Open ICE first!\n");
    CHECK_INT(dlclose(g_library), 0);
    g_library = NULL;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s <path of Tindle.so>\n", argv[0]);
        return 2;
    }
    g_path = argv[1];
    load_library();

    captions_before_any_ice_name();
    load_string();
    message_formats();
    answers_and_captions();
    last_error();
    version_texts();
    two_threads();
    unload_and_reload();

    if (g_failures != 0) {
        fprintf(stdout, "%d check(s) failed\n", g_failures);
        return 1;
    }
    fprintf(stdout, "all checks passed\n");
    return 0;
}
