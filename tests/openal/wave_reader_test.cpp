// The wave file reader.
