// A tiny shared object the platform tests load: named as the system names its libraries
// ("PlatformProbe.so", no "lib" prefix), with two plain exports.
#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

PROBE_EXPORT int ProbeAnswer() {
    return 42;
}

PROBE_EXPORT int ProbeAdd(int a, int b) {
    return a + b;
}
