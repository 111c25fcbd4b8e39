// Placeholder until the test fakes land.
