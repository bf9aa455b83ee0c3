// The image dialogs of the analysis module in the view's slots and the main frame's Auto
// Correction command.
#pragma once

// Fills the slots (at start-up). A slot already filled by another module keeps answering the
// commands these dialogs do not know.
void InstallImageDialogSlots();
