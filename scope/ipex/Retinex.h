// Bodies of the retinex, local colour correction and adaptive Wiener entries, on
// matrices (8-bit channels on the 0-255 scale unless said otherwise).
#pragma once

#include <opencv2/core.hpp>

// ln(max(X, 1)) - ln(max(blur(X), 1)), Gaussian of the given sigma; X is 64-bit float.
cv::Mat SingleScaleRetinex(const cv::Mat& x, double sigma);
// exp(-(X - mu)^2 / (2 s^2)) per element.
cv::Mat RetinexWeight(const cv::Mat& x, double mu, double s);
// Stretches the values between the low and high percentiles to 0..255 (a constant
// plane stays that constant).
cv::Mat StretchPercentiles(const cv::Mat& x, double low = 1.0, double high = 1.0);
// src: 8-bit one or three channels, or 32-bit float three channels on the 0-255 scale.
// dst: 8-bit for 8-bit sources, 32-bit float three channels otherwise.
void AmsrRetinexImpl(const cv::Mat& src, cv::Mat& dst);
// src: 8-bit one or three channels; p the radius percentage.
void LocalColorCorrectionImpl(const cv::Mat& src, cv::Mat& dst, int p);
// src: 8-bit one channel (bitCount 8) or 8/16-bit three channels (bitCount 24 or deep);
// src is only read. Wherever the local variance does not exceed the noise estimate the
// pixel becomes its 5 x 5 local mean.
void AdaptiveWienerImpl(const cv::Mat& src, int bitCount, cv::Mat& dst);
