getmetatable(array()).__gc(newproxy())
