// Fills the composition entries (stitching, HDR) and the Image Stacking slot with the
// processing layer's stitcher and fusion, the composition dialogs and the network-camera
// library's video functions.
#pragma once

void InstallComposeServices();
