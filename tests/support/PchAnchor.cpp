// Compiles the precompiled JUCE and GoogleTest headers the test suites share.
int main() { return 0; }
