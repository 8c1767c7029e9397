#include "framework/LmAlgInit.h"

// Provisional: the NAND algorithm replaces this with its factory.
ZLTAlgorithm* AlgoCreate() { return nullptr; }
