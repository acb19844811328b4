#pragma once
/* The cat motion engine's C interface. */
