#include "platform/graphics/FontAliases.h"

#include "platform/foundation/NSBundle.h"
#include "platform/graphics/FontLock.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <cstdio>
#include <mutex>

bool loadBundleFontAliases() {
    static std::once_flag once;
    static bool loaded = false;
    std::call_once(once, [] {
        const std::string path = NSBundle::mainBundle().pathForResource("FontAliases", "conf");
        if (path.empty()) {
            std::fprintf(stderr, "FontAliases: no FontAliases.conf in the bundle; named fonts fall back to Sans\n");
            return;
        }
        std::lock_guard<std::recursive_mutex> fonts(fontLock());
        FcConfig* config = FcConfigGetCurrent();
        if (!FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(path.c_str()), FcTrue)) {
            std::fprintf(stderr, "FontAliases: %s could not be loaded; named fonts fall back to Sans\n", path.c_str());
            return;
        }
        // A font map made before this kept the old configuration: drop this
        // thread's default so the next layout makes one that sees the aliases.
        pango_cairo_font_map_set_default(nullptr);
        loaded = true;
    });
    return loaded;
}
