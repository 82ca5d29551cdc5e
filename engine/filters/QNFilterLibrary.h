#pragma once
// Registers every filter class of this folder by its class name in
// ClassRegistry<QNBaseFilter>, so the catalogue can make them by name. Call
// it at start-up (and in tests); later calls do nothing.
void registerFilterLibraryClasses();
