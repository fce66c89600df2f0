// Placeholder translation unit; the front ends live beside it.
