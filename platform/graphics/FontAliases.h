#pragma once
// The bundle's font aliases (FontAliases.conf: the app's font names served by
// installed free families), loaded into fontconfig's current configuration of
// this process only, never into the system's or the user's folders.
// loadBundleFontAliases runs once per process, on any thread; later calls do
// nothing. The calling thread's default Pango font map is replaced (one made
// earlier kept the old configuration); font maps made afterwards see the aliases. Without the file
// the names fall back to Sans, logged once. Returns whether the aliases are loaded.
bool loadBundleFontAliases();
