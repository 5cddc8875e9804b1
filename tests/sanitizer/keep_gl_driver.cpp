// Linked into the test programs of sanitizer builds only.
//
// Mesa's GL driver keeps its allocations in its own globals and is unloaded when the display
// connection closes, before LeakSanitizer runs at exit. Once unloaded, LeakSanitizer can neither see
// those globals (so the memory looks leaked) nor name the frames that allocated it (so no suppression
// can match them). Keeping the driver mapped leaves its memory reachable; every other library is
// unloaded as usual.
#include <dlfcn.h>
#include <link.h>

#include <cstring>

namespace {

bool IsGlDriver(const char* path) {
  return std::strstr(path, "/dri/") != nullptr || std::strstr(path, "_dri.so") != nullptr ||
         std::strstr(path, "libgallium") != nullptr || std::strstr(path, "libGLX_mesa") != nullptr ||
         std::strstr(path, "libEGL_mesa") != nullptr;
}

using DlcloseFunction = int (*)(void*);

}  // namespace

// Exported so that it comes before the C library's in every library's symbol lookup.
extern "C" __attribute__((visibility("default"))) int dlclose(void* handle) noexcept {
  static const auto next = reinterpret_cast<DlcloseFunction>(::dlsym(RTLD_NEXT, "dlclose"));
  link_map* map = nullptr;
  if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr &&
      IsGlDriver(map->l_name)) {
    return 0;
  }
  return next(handle);
}
