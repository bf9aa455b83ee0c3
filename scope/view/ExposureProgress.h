// The exposure progress of a long exposure in the live status pane (31263).
#pragma once

#include <string>

// The time text of an exposure of `exposure` tenths of a second taken `factor` times, after
// `elapsed` tenths (cut to the exposure), and the percent done; `mul` is the "ids_mul" text.
std::wstring ExposureProgressText(unsigned exposure, unsigned factor, unsigned elapsed, const std::wstring& mul,
                                  unsigned* percent);

// The camera groups call it whenever an exposure starts or its time changes; it works on the
// main frame's camera frame.
void StartExposureProgress(unsigned microseconds);
