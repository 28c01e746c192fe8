#pragma once
// The machine's thermal state as the operating system judges it (the process information's thermal
// state on the original platform).

namespace platform {

// The platform's values 0...3. Readers of the state treat any other value as nominal.
enum class ThermalState : int { nominal = 0, fair = 1, serious = 2, critical = 3 };

class ThermalSensor {
public:
    virtual ~ThermalSensor() = default;
    // Nominal when nothing can be read.
    virtual ThermalState thermalState() = 0;
};

}  // namespace platform
