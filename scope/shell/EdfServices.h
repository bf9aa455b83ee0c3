// The batch EDF road at start-up: the job runner of the EDF thread, the dialogs' way to the
// thread, and the EDF entries of the composition table.
#pragma once

void InstallEdfServices();
