/*
 * Hands the command line and validation's test modes to launch::run.
 */
#include "app/launch.hpp"
#include "validation/validation.hpp"

int main(int argc, char** argv) { return launch::run(argc, argv, validation::test_modes()); }
