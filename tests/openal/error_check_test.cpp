// The audio error check.
