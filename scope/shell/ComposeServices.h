// Fills the Image Stacking slot with the stacking dialog over the network-camera library's
// video functions.
#pragma once

