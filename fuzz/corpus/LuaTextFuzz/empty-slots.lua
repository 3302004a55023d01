plist(array(nil, 1, dict("a", nil), array(nil)))
