// GCC's comparison tracing also reports floating-point comparisons, through two hooks that libFuzzer
// does not define; they carry no coverage libFuzzer could use, so they do nothing.
extern "C" {
void __sanitizer_cov_trace_cmpf(float, float) {}
void __sanitizer_cov_trace_cmpd(double, double) {}
}
