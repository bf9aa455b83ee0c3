// The Word report's place in the program (the installed default template's host and the
// report command of the image windows and the thumbnail browser) and the mosaic sheet's slot.
#pragma once

void InstallReportServices();
