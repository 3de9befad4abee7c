// Batch mode: every image found through the PATHs converted on a pool of threads, each
// image's console text shown as one block under its name, in the images' order, then the
// summary and the list of the images that failed.
#pragma once

#include <string>

#include "frontend/library.h"

// Runs the batch that the settings describe and returns the exit status: 0 when every
// image converted, 1 when any failed, 2 when no image was found or the report cannot be
// created, 130 when a signal or a closed console ended the batch early.
int runbatch(const kestrel::Settings& settings);
