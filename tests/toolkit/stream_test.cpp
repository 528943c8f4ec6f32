// File and memory streams.
