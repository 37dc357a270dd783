// Built with contraction on (and FMA on x86), so that the search for fused
// multiply-adds in the codec has something to find here.
double MultiplyAdd(double a, double b, double c) { return a * b + c; }

float MultiplySubtract(const float* a, const float* b, float c) { return c - a[0] * b[0]; }
