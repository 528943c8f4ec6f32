// The unit tests' precompiled headers are made with this file's target; it holds no code.
