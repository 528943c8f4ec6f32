// The default device and context.
