#pragma once
// One contact sheet per group of bundle resources, for a developer to check a
// folder at a glance: PNG pictures of thumbnails with their names. Made from
// the files of the finished bundle (never written into it).
#include "platform/foundation/NSError.h"

#include <cairo.h>

#include <string>

class BundleOutput;

NSErrorPtr addContactSheets(const BundleOutput& bundle, BundleOutput& sheets);
// The sound library's sheet: waveform and spectrogram of every sound.
NSErrorPtr addSoundSheet(const BundleOutput& bundle, BundleOutput& sheets);
// Paints a sheet's dark background and sets its title at the top left.
void drawSheetHeading(cairo_t* cr, const std::string& title);
