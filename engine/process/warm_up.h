#pragma once

// Runs a pipeline once on a few frames of silence made in memory, so that the first file
// finds its type, decoder and output chain already set up. Ends with the process on one
// thread again, as it must be to seal itself; false when it could not get there.
bool warmUp();
