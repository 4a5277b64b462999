// The driver's dialogs bring the toolkit (wxWidgets, and under it GTK and GLib) into hosts that
// have none, a console run of the program among them. Those libraries cannot be unloaded cleanly:
// GLib keeps what it allocates at start-up, and its types, for the life of the process, so a host
// that frees the driver would be left with their memory unreachable. Once the driver has brought
// the toolkit in, the toolkit stays until the process ends; the driver itself still unloads.
#include <wx/window.h>

#include <dlfcn.h>

namespace {

[[gnu::constructor]] void KeepTheToolkitLoaded() {
    Dl_info where{};
    // Any function of the toolkit's window library names the file; its dependencies stay with it.
    if (::dladdr(reinterpret_cast<void*>(&wxGetTopLevelParent), &where) == 0 || where.dli_fname == nullptr) {
        return;
    }
    // RTLD_NOLOAD: the library is already loaded (it is one of ours); this only marks it resident.
    // The handle is kept on purpose: it is the reference that holds the toolkit.
    [[maybe_unused]] void* resident = ::dlopen(where.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace
