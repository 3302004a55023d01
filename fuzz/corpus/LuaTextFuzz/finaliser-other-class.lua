getmetatable(array()).__gc(dict())
