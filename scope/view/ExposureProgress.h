// The exposure progress of a long exposure in the live status pane (cmd::ExposurePane).
#pragma once

#include "res/CommandIds.h"
#include <string>

// The time text of an exposure of `exposure` tenths of a second taken `factor` times, after
// `elapsed` tenths (cut to the exposure), and the percent done; `mul` is the "ids_mul" text.
std::wstring ExposureProgressText(unsigned exposure, unsigned factor, unsigned elapsed, const std::wstring& mul,
                                  unsigned* percent);

// A camera frame's exposure in progress: its length in tenths of a second, the field count
// and the tick it started at. The frame holds one.
class CExposureProgress {
public:
    void Set(unsigned tenths, unsigned factor, unsigned startTick)
    {
        m_tenths = tenths;
        m_factor = factor;
        m_start = startTick;
    }
    void Restart(unsigned startTick) { m_start = startTick; }
    unsigned Tenths() const { return m_tenths; }
    unsigned Factor() const { return m_factor; }
    // Redraws pane cmd::ExposurePane (also its idle update).
    void Show() const;

private:
    unsigned m_tenths = 0, m_factor = 0, m_start = 0;
};

// The camera groups call it whenever an exposure starts or its time changes; it works on the
// main frame's camera frame.
void StartExposureProgress(unsigned microseconds);
