#pragma once
// The one lock around fontconfig, Cairo's font caches and Pango's font maps.
// Their caches are shared by every thread of the process and are not safe to
// use from two at once (a label measured on the main thread while a render
// thread draws an overlay's text), so every text layout, draw and font lookup
// holds it, including the destruction of Pango objects; a measure its
// thread's cache answers touches no font and does not. It is recursive: a
// text call may make another while holding it.
#include <mutex>

std::recursive_mutex& fontLock();
