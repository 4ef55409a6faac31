#include "Pinmark/PinmarkPlaces.h"

#include <glib.h>
#include <unistd.h>

#ifndef PINMARK_RESOURCE_DIR
#define PINMARK_RESOURCE_DIR "/usr/local/share/dorvane"
#endif

namespace PinmarkPlaces {
namespace {

// The variable's value, cleaned of "." and ".." and doubled slashes, when it is an absolute path.
std::string absoluteEnvironmentPath(const char* name)
{
    const char* value = g_getenv(name);
    if (!value || !g_path_is_absolute(value))
        return {};
    g_autofree char* clean = g_canonicalize_filename(value, nullptr);
    return clean;
}

std::string xdgFolder(const char* variable, const char* belowHome)
{
    std::string folder = absoluteEnvironmentPath(variable);
    if (!folder.empty())
        return folder;
    const std::string homeFolder = home();
    return homeFolder.empty() ? std::string() : homeFolder + "/" + belowHome;
}

} // namespace

std::string home() { return absoluteEnvironmentPath("HOME"); }

std::string mountPath()
{
    const std::string homeFolder = home();
    return homeFolder.empty() ? std::string() : homeFolder + "/Dorvane";
}

std::string configHome() { return xdgFolder("XDG_CONFIG_HOME", ".config"); }

std::string runtimeDirectory()
{
    const std::string runtime = absoluteEnvironmentPath("XDG_RUNTIME_DIR");
    if (!runtime.empty())
        return runtime + "/dorvane";
    std::string temporary = absoluteEnvironmentPath("TMPDIR");
    if (temporary.empty() || !g_file_test(temporary.c_str(), G_FILE_TEST_IS_DIR))
        temporary = "/tmp";
    return temporary + "/dorvane-" + std::to_string(getuid());
}

std::string socketPath()
{
    const std::string folder = runtimeDirectory();
    return folder.empty() ? std::string() : folder + "/test_socket";
}

std::string sharedSettingsPath()
{
    const std::string config = configHome();
    return config.empty() ? std::string() : config + "/dorvane/group.dorvane.ini";
}

std::string resourceDirectory()
{
    const std::string overridden = absoluteEnvironmentPath("DORVANE_RESOURCE_DIR");
    return overridden.empty() ? std::string(PINMARK_RESOURCE_DIR) : overridden;
}

bool isSameOrBelow(const std::string& path, const std::string& base)
{
    return depthBelow(path, base) >= 0;
}

int depthBelow(const std::string& path, const std::string& base)
{
    if (base.empty() || path.compare(0, base.size(), base) != 0)
        return -1;
    if (path.size() == base.size())
        return 0;
    if (path[base.size()] != '/')
        return -1;
    int depth = 0;
    bool inName = false;
    for (size_t i = base.size(); i < path.size(); ++i) {
        if (path[i] == '/') {
            inName = false;
        } else if (!inName) {
            inName = true;
            ++depth;
        }
    }
    return depth;
}

} // namespace PinmarkPlaces
