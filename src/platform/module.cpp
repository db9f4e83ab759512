/*
 * Turns the running executable's folder into two candidate paths and hands back one symbol from
 * the first that exists; failures give a null and, if wanted, a message.
 */
#include "platform/module.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace vesper {

void* loadModuleEntry(const char* name, const char* symbol, const std::string& doing,
                      const std::string& kind, std::string* error) {
    std::error_code failed;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failed);
    if (failed) {
        if (error) *error = doing + ": the program's own folder is unknown";
        return nullptr;
    }
    const std::filesystem::path folder = self.parent_path();
    const std::filesystem::path candidates[] = {
        folder / name,
        folder / ".." / "lib" / "vesperlyn" / name,
    };
    for (const std::filesystem::path& path : candidates) {
        // The error_code overload does not throw, so a path that cannot be examined counts as
        // absent.
        if (!std::filesystem::exists(path, failed)) continue;
        // The first file found settles the outcome: if it fails to load, the second place is not
        // tried. RTLD_NOW makes an unresolved function fail here, with a message, not at a later
        // call.
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            const char* why = ::dlerror();
            if (error)
                *error = doing + ": cannot load " + path.string() + ": " +
                         (why ? why : "unknown reason");
            return nullptr;
        }
        void* entry = ::dlsym(module, symbol);
        if (entry == nullptr && error)
            *error = doing + ": " + path.string() + " is not this version's " + kind;
        return entry;
    }
    // Normalising shows /opt/bin/../lib/vesperlyn as /opt/lib/vesperlyn.
    if (error)
        *error = doing + ": the " + kind + " " + name + " is neither in " +
                 candidates[0].parent_path().string() + " nor in " +
                 candidates[1].parent_path().lexically_normal().string();
    return nullptr;
}

}  // namespace vesper
