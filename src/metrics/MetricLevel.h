#pragma once
// The traffic-light level every metric carries. Ordered by raw value: the worst of several is the maximum.

enum class MetricLevel : int { normal = 0, warning = 1, critical = 2 };
