// The live composition engines in the slots of the panes and views that run them.
#pragma once

// Fills the slots (at start-up): the live-stack group's engine factory.
void InstallLiveComposition();
