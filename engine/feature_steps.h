#pragma once
// Steps of the MFCC front end (defined in feature_extraction.cc) that other front ends compute
// the same way, such as the Sphinx model importer's (tools/engine_sphinx): the Hamming window,
// the power spectrum of a windowed frame and the removal of each cepstrum's mean over an
// utterance. Kept out of feature_extraction.h so that the engine's includers do not get
// <complex>.
#include <complex>
#include <vector>

namespace tav::engine {

// 0.54 - 0.46 cos(2 pi i / (length - 1)) for i in 0..length-1.
std::vector<double> HammingWindow(int length);

// |X[k]|^2 for k in 0..fftSize/2-1, X the unscaled forward DFT (X[k] = sum x[n] e^(-2 pi i k n /
// fftSize)) of frame[0..window.size()) times the window, zero-padded to fftSize, a power of two
// no smaller than the window. work is the caller's buffer for the transform (resized to
// fftSize); power gets fftSize/2 values.
void PowerSpectrum(const double* frame, const std::vector<double>& window, int fftSize,
                   std::vector<std::complex<double>>* work, std::vector<double>* power);

// Subtracts from every column of a rows x columns matrix (row by row) its mean over the rows,
// summed in double and subtracted as a float.
void SubtractColumnMeans(float* data, int rows, int columns);

}  // namespace tav::engine
