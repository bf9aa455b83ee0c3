// The filter parameter dialogs and the filter sheet in the views' image-dialog slot.
#pragma once

// Chains onto whatever the slot holds: commands these dialogs do not know go on to it.
void InstallFilterSlots();
